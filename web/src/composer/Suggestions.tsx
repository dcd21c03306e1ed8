// The list the composer offers for the word being typed: skills of the team's workspace after "/",
// plugins and plugin skills after "@". Arrow keys move, Enter or Tab chooses, Escape closes.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState, type KeyboardEvent, type MutableRefObject } from 'react';
import { composerCatalogApi, type SkillOption } from '../api/composerCatalog';
import { matchingMentions, matchingSkills, mentionOptions, type MentionOption, type Trigger } from './suggestions';

export type Suggestion = { kind: 'skill'; skill: SkillOption } | { kind: 'mention'; option: MentionOption };

interface SuggestionsProps {
  trigger: Trigger;
  workspacePath: string;
  onChoose: (choice: Suggestion) => void;
  // Set to the list's handling of the text field's keys; true when the list took the key.
  keys: MutableRefObject<((e: KeyboardEvent<HTMLTextAreaElement>) => boolean) | null>;
}

export function Suggestions({ trigger, workspacePath, onChoose, keys }: SuggestionsProps) {
  const skills = useQuery({
    queryKey: ['skills', workspacePath],
    queryFn: ({ signal }) => composerCatalogApi.skills(workspacePath, signal),
    enabled: trigger.kind === 'skill',
    staleTime: 10_000,
  });
  const plugins = useQuery({
    queryKey: ['plugin-mentions'],
    queryFn: ({ signal }) => composerCatalogApi.mentions(signal),
    enabled: trigger.kind === 'mention',
    staleTime: 10_000,
  });
  const choices: Suggestion[] =
    trigger.kind === 'skill'
      ? matchingSkills(skills.data ?? [], trigger.query).map((skill) => ({ kind: 'skill', skill }))
      : matchingMentions(mentionOptions(plugins.data ?? []), trigger.query).map((option) => ({ kind: 'mention', option }));
  const [active, setActive] = useState(0);
  const [closed, setClosed] = useState(false);
  useEffect(() => {
    setActive(0);
    setClosed(false);
  }, [trigger.kind, trigger.query]);
  const shown = closed ? [] : choices;
  const at = Math.min(active, Math.max(0, shown.length - 1));

  useEffect(() => {
    keys.current = (e) => {
      if (shown.length === 0) return false;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setActive((at + (e.key === 'ArrowDown' ? 1 : shown.length - 1)) % shown.length);
        return true;
      }
      if ((e.key === 'Enter' || e.key === 'Tab') && !e.shiftKey && !e.nativeEvent.isComposing) {
        e.preventDefault();
        onChoose(shown[at]);
        return true;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setClosed(true);
        return true;
      }
      return false;
    };
    return () => {
      keys.current = null;
    };
  });

  const query = trigger.kind === 'skill' ? skills : plugins;
  if (closed) return null;
  const label = trigger.kind === 'skill' ? '技能' : '插件';
  return (
    <div className="suggestions">
      {query.error && <div className="error-text">{query.error.message}</div>}
      {query.isSuccess && shown.length === 0 && <div className="figures">{trigger.kind === 'skill' ? '没有可用的技能' : '没有可提及的插件'}</div>}
      {shown.length > 0 && (
        <ul role="listbox" aria-label={label}>
          {shown.map((choice, i) => {
            const key = choice.kind === 'skill' ? `skill:${choice.skill.source}:${choice.skill.name}` : choice.option.key;
            const name = choice.kind === 'skill' ? `/${choice.skill.name}` : `@${choice.option.label}`;
            const detail = choice.kind === 'skill' ? choice.skill.sourceLabel : choice.option.mention.kind === 'plugin' ? '插件' : '插件技能';
            const description = choice.kind === 'skill' ? choice.skill.description : choice.option.description;
            return (
              <li
                key={key}
                role="option"
                aria-selected={i === at}
                data-value={choice.kind === 'skill' ? choice.skill.name : (choice.option.mention.skillName ?? choice.option.mention.pluginId)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  onChoose(choice);
                }}
                onMouseEnter={() => setActive(i)}
              >
                <strong>{name}</strong> <span className="tag">{detail}</span> <span className="description">{description}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
