// A choice among the portrait styles of one role.
import { Portrait } from './Portrait';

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
          <Portrait appearance={option} size={48} />
        </button>
      ))}
    </div>
  );
}
