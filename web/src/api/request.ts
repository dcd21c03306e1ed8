// The one request function through which the page calls the local API of its own origin.
//
// Requests carry no credentials: the API has no accounts, and a page that sends no cookies cannot be
// talked into acting on someone else's.

// A build-time base address, empty so that the page's own origin is used.
export const apiBase: string = import.meta.env?.VITE_API_BASE ?? '';

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

// The message shown for an answer outside 2xx: the "error" text of a JSON body, else the body
// itself, else the status.
export function errorMessage(body: string, status: number): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === 'object' && 'error' in parsed) {
      const error = (parsed as { error: unknown }).error;
      if (typeof error === 'string' && error !== '') return error;
    }
  } catch {
    // Not JSON: the text itself is the message.
  }
  if (body.trim() !== '') return body;
  return `Request failed: ${status}`;
}

export async function request<T>(path: string, init: RequestInit = {}, fetchImpl: Fetch = fetch): Promise<T> {
  const headers = new Headers(init.headers);
  if (!(init.body instanceof FormData) && !headers.has('content-type')) {
    headers.set('content-type', 'application/json');
  }
  const response = await fetchImpl(apiBase + path, { ...init, headers, credentials: 'omit' });
  if (!response.ok) {
    throw new Error(errorMessage(await response.text(), response.status));
  }
  return (await response.json()) as T;
}

// A JSON body for request.
export function jsonBody(method: string, body: unknown): RequestInit {
  return { method, body: JSON.stringify(body) };
}
