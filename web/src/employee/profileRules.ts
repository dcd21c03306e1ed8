// The employee profile's choices apart from its screen: the models an employee may run on, the
// reasoning efforts, the genders and the portraits each gender may wear.
import type { ModelSettings } from '../api/settings';

// "" keeps the company's default.
export const REASONING_EFFORTS: readonly (readonly [string, string])[] = [
  ['', '继承默认'],
  ['low', '低'],
  ['medium', '中'],
  ['high', '高'],
  ['xhigh', '很高'],
];

export const GENDERS: readonly (readonly [string, string])[] = [
  ['female', '女'],
  ['male', '男'],
];

const EMPLOYEE_STYLES_BY_GENDER: Record<string, readonly string[]> = {
  female: ['style-02', 'style-03', 'style-07'],
  male: ['style-01', 'style-04', 'style-05', 'style-06', 'style-08'],
};
const ASSISTANT_STYLES = ['assistant-01', 'assistant-02', 'assistant-03', 'assistant-04'];

// The portraits an employee of this role may wear with this gender; without a gender, all of the
// role's.
export function appearanceOptions(role: string, gender: string): readonly string[] {
  if (role === 'executive_assistant') return ASSISTANT_STYLES;
  return EMPLOYEE_STYLES_BY_GENDER[gender] ?? [...EMPLOYEE_STYLES_BY_GENDER.female, ...EMPLOYEE_STYLES_BY_GENDER.male].sort();
}

// The models of the enabled providers as "provider/model", the employee's own first when no
// provider lists it any more, so that the choice shown is always the stored one.
export function modelOptions(settings: ModelSettings | undefined, current: string): string[] {
  const listed = (settings?.providers ?? []).filter((p) => p.enabled).flatMap((p) => (p.models ?? []).map((m) => `${p.name}/${m}`));
  const unique = [...new Set(listed)];
  return current && !unique.includes(current) ? [current, ...unique] : unique;
}

// A picked image file as the data URL the profile sends.
export function readAsDataURL(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('读取图片失败'));
    reader.readAsDataURL(file);
  });
}
