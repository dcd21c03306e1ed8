import { describe, expect, it } from 'vitest';
import type { ModelSettings } from '../api/settings';
import { appearanceOptions, modelOptions } from './profileRules';

describe('portraits', () => {
  it.each([
    ['developer', 'female', ['style-02', 'style-03', 'style-07']],
    ['developer', 'male', ['style-01', 'style-04', 'style-05', 'style-06', 'style-08']],
    ['developer', '', ['style-01', 'style-02', 'style-03', 'style-04', 'style-05', 'style-06', 'style-07', 'style-08']],
    ['executive_assistant', 'female', ['assistant-01', 'assistant-02', 'assistant-03', 'assistant-04']],
  ])('a %s of gender %j may wear %j', (role, gender, options) => expect(appearanceOptions(role, gender)).toEqual(options));
});

describe('models', () => {
  const settings = {
    providers: [
      { name: 'a', models: ['m1', 'm2'], enabled: true },
      { name: 'b', models: ['m3'], enabled: false },
      { name: 'c', models: ['m1'], enabled: true },
    ],
  } as unknown as ModelSettings;

  it('lists the enabled providers’ models as provider/model', () => {
    expect(modelOptions(settings, '')).toEqual(['a/m1', 'a/m2', 'c/m1']);
    expect(modelOptions(settings, 'a/m2')).toEqual(['a/m1', 'a/m2', 'c/m1']);
  });

  it('keeps the employee’s own model when no provider lists it', () => {
    expect(modelOptions(settings, 'gone/old')).toEqual(['gone/old', 'a/m1', 'a/m2', 'c/m1']);
    expect(modelOptions(undefined, '')).toEqual([]);
  });
});
