// Calls of the employee profile: the employees, one change of one of them, and a dismissal.
import type { Toolbox } from './settings';
import { jsonBody, request } from './request';

export interface Employee {
  id: string;
  sourceTemplateId: string;
  participantId: string;
  conversationId: string;
  teamId: string;
  teamName: string;
  name: string;
  title: string;
  role: string;
  status: string;
  appearance: string;
  customAppearanceImage: string;
  gender: string;
  personality: string;
  modelName: string;
  reasoningEffort: string;
  toolboxOverride: Toolbox | null;
  effectiveToolbox: Toolbox;
  lockedToolNames: string[];
  description: string;
}

// The one change a profile edit sends: exactly one of these bodies, so that an edit never carries
// a stale copy of a field the chairman did not touch. A chosen portrait clears the custom image.
export type EmployeeChange =
  | { model_name: string; reasoning_effort: string }
  | { name: string }
  | { appearance: string; custom_appearance_image: '' }
  | { custom_appearance_image: string }
  | { gender: string }
  | { personality: string }
  | { toolbox_override: Toolbox }
  | { use_default_toolbox: true };

const employeePath = (id: string) => `/api/employees/${encodeURIComponent(id)}`;

export const employeesApi = {
  list: (signal?: AbortSignal) =>
    request<{ employees: Employee[] | null }>('/api/employees', { signal }).then((r) => r.employees ?? []),
  update: (id: string, change: EmployeeChange) =>
    request<{ employee: Employee }>(employeePath(id), jsonBody('PATCH', change)).then((r) => r.employee),
  dismiss: (id: string) => request<unknown>(employeePath(id), { method: 'DELETE' }),
};
