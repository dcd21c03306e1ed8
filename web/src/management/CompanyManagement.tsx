// Company management: the sections in their fixed order beside the open one. Every section saves
// each change as soon as it is made. The diagnostics section, with its charts, is a chunk of its own
// that the page loads when the section first opens.
import { lazy, Suspense } from 'react';
import type { RunTraceRequest } from '../diagnostics/Diagnostics';
import { SkillMarket } from '../skillmarket/SkillMarket';
import { AgentsSection } from './AgentsSection';
import { AppearanceSection } from './AppearanceSection';
import { ChannelsSection } from './ChannelsSection';
import { CompanyInfoSection } from './CompanyInfoSection';
import { LongMemorySection } from './LongMemorySection';
import { McpSection } from './McpSection';
import { ModelSection } from './ModelSection';
import { PluginsSection } from './PluginsSection';
import { ProxySection } from './ProxySection';
import { SECTIONS, type SectionKey } from './sections';
import { SpeechSection } from './SpeechSection';
import { TeamsSection } from './TeamsSection';

const Diagnostics = lazy(() => import('../diagnostics/Diagnostics').then((m) => ({ default: m.Diagnostics })));

export function CompanyManagement({
  section,
  onSection,
  banner,
  runTrace,
}: {
  section: SectionKey;
  onSection: (key: SectionKey) => void;
  banner?: React.ReactNode;
  // The run the diagnostics section was last asked to show.
  runTrace?: RunTraceRequest | null;
}) {
  const open = SECTIONS.find((s) => s.key === section) ?? SECTIONS[0];
  return (
    <section className="management" aria-label="公司管理">
      <nav className="section-nav" aria-label="管理分区">
        {SECTIONS.map((s) => (
          <button key={s.key} type="button" data-section={s.key} className={s.key === open.key ? 'selected' : ''} onClick={() => onSection(s.key)}>
            <span className="section-label">{s.label}</span>
            <span className="section-description">{s.description}</span>
          </button>
        ))}
      </nav>
      <div className="section-body" data-open-section={open.key}>
        {banner}
        <h2>{open.label}</h2>
        {open.key === 'companyInfo' && <CompanyInfoSection />}
        {open.key === 'appearance' && <AppearanceSection />}
        {open.key === 'model' && <ModelSection />}
        {open.key === 'speech' && <SpeechSection />}
        {open.key === 'agents' && <AgentsSection />}
        {open.key === 'teams' && <TeamsSection />}
        {open.key === 'proxy' && <ProxySection />}
        {open.key === 'channels' && <ChannelsSection />}
        {open.key === 'mcp' && <McpSection />}
        {open.key === 'longMemory' && <LongMemorySection />}
        {open.key === 'plugins' && <PluginsSection />}
        {open.key === 'skillMarket' && <SkillMarket />}
        {open.key === 'observability' && (
          <Suspense fallback={null}>
            <Diagnostics runRequest={runTrace} />
          </Suspense>
        )}
      </div>
    </section>
  );
}
