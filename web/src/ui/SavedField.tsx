// A text field of a section that saves itself: what is typed stays in the field, and the value is
// saved when typing ends (leaving the field or Enter) if it differs from the stored one. One change
// is saved once: Enter and the blur after it, before the stored value has come back, send one save.
import { useEffect, useRef, useState } from 'react';

export function SavedField({
  label,
  name,
  stored,
  onSave,
  placeholder,
  type = 'text',
}: {
  label: string;
  name: string;
  stored: string;
  onSave: (value: string) => void;
  placeholder?: string;
  type?: 'text' | 'number';
}) {
  const [value, setValue] = useState(stored);
  // The value last handed to onSave; it holds until the stored value changes.
  const sent = useRef<string | null>(null);
  useEffect(() => {
    setValue(stored);
    sent.current = null;
  }, [stored]);
  const commit = () => {
    if (value === stored || value === sent.current) return;
    sent.current = value;
    onSave(value);
  };
  return (
    <label>
      {label}
      <input
        name={name}
        type={type}
        value={value}
        placeholder={placeholder}
        onChange={(e) => setValue(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => e.key === 'Enter' && commit()}
      />
    </label>
  );
}

// A key field: it never shows a stored key; a typed one is sent once, when typing ends, and the
// field empties again.
export function KeyField({
  label,
  name,
  configured,
  onSave,
}: {
  label: string;
  name: string;
  configured: boolean;
  onSave: (key: string) => void;
}) {
  const [value, setValue] = useState('');
  const commit = () => {
    if (!value) return;
    const key = value;
    setValue('');
    onSave(key);
  };
  return (
    <label>
      {label}
      <input
        name={name}
        type="password"
        autoComplete="off"
        value={value}
        placeholder={configured ? '已配置，留空保持不变' : ''}
        onChange={(e) => setValue(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => e.key === 'Enter' && commit()}
      />
    </label>
  );
}
