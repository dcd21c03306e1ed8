// A choice among the portrait styles of one role.
import { Avatar } from '../conversation/Avatar';

export function AppearancePicker({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: string[];
  value: string;
  onChange: (appearance: string) => void;
}) {
  return (
    <div className="appearance-picker" role="radiogroup" aria-label={label}>
      {options.map((option) => (
        <button
          key={option}
          type="button"
          role="radio"
          aria-checked={option === value}
          aria-label={option}
          className={option === value ? 'chosen' : ''}
          onClick={() => onChange(option)}
        >
          <Avatar name={String(options.indexOf(option) + 1)} appearance={option} />
        </button>
      ))}
    </div>
  );
}
