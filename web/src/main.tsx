import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { createQueryClient } from './api/queryClient';
import { CHAT_FONT_SIZE_VAR, chatFontSize } from './storage';
import './styles.css';

document.documentElement.style.setProperty(CHAT_FONT_SIZE_VAR, `${chatFontSize(localStorage)}px`);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={createQueryClient()}>
      <App />
    </QueryClientProvider>
  </StrictMode>,
);
