// Which team templates the chairman sees: the hidden ones (the office's own) are the program's and
// can neither be chosen for a team nor be the company's default.
import type { TeamTemplate } from '../api/settings';

export const userVisibleTemplate = (t: TeamTemplate): boolean => t.userVisible !== false;

// The templates a new team can start from.
export const offeredTemplate = (t: TeamTemplate): boolean => t.enabled && userVisibleTemplate(t);
