// What the outside part of company communication has open.
export type OnlineTarget = { kind: 'friend'; id: string } | { kind: 'group'; id: string } | { kind: 'circle' } | { kind: 'contacts' };
