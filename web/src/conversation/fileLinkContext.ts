// Who opens the file reference view for a file link inside a message; absent outside a
// conversation, where file links show as plain text.
import { createContext } from 'react';
import type { FileLink } from './fileLinks';

export const FileLinkContext = createContext<((link: FileLink) => void) | null>(null);
