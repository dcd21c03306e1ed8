// Behind the office door: every office of the company, the headquarters first, then each team's.
import type { Conversation } from '../api/types';

export function OfficeNavigator({
  conversations,
  current,
  onChoose,
  onClose,
}: {
  conversations: readonly Conversation[];
  current: string | null;
  onChoose: (teamId: string | null) => void;
  onClose: () => void;
}) {
  const teams = conversations.filter((c) => c.kind === 'team' && !c.archivedAt);
  return (
    <div className="office-navigator" role="dialog" aria-label="办公室导航">
      <h3>去往哪个办公室</h3>
      <ul>
        <li>
          <button type="button" className={current === null ? 'selected' : ''} data-office-target="company" onClick={() => onChoose(null)}>
            公司总部
          </button>
        </li>
        {teams.map((t) => (
          <li key={t.id}>
            <button type="button" className={current === t.id ? 'selected' : ''} data-office-target={t.id} onClick={() => onChoose(t.id)}>
              {t.title} <span className="muted">{t.participants.filter((p) => p.type !== 'chairman').length} 人</span>
            </button>
          </li>
        ))}
      </ul>
      <button type="button" className="secondary" onClick={onClose}>
        关闭
      </button>
    </div>
  );
}
