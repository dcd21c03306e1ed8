import { CHAIRMAN_FALLBACK } from '../appearance';

// A portrait placeholder coloured by the agent's appearance, with the first character of its name.
export function Avatar({ name, appearance }: { name: string; appearance: string }) {
  return (
    <span className={`avatar appearance-${appearance}`} aria-hidden="true">
      {Array.from(name.trim())[0] ?? '?'}
    </span>
  );
}

export function ChairmanAvatar() {
  return <Avatar name="董" appearance={CHAIRMAN_FALLBACK} />;
}
