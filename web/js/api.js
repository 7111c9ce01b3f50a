// Every request of the page to the server of `quenzary serve`. The token
// comes once in the address the server prints (?token=...); the page keeps it
// for the tab's lifetime and sends it as a header, never as a cookie, so no
// other site can make the browser send it.

const TOKEN_KEY = 'quenzary-token';

export function takeTokenFromAddress() {
  const url = new URL(window.location.href);
  const token = url.searchParams.get('token');
  if (token) {
    sessionStorage.setItem(TOKEN_KEY, token);
    url.searchParams.delete('token');
    // The token leaves the address bar (and the history) once it is kept.
    window.history.replaceState(null, '', url.pathname + url.search + url.hash);
  }
}

export function token() {
  return sessionStorage.getItem(TOKEN_KEY) || '';
}

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// The answer of one API call: parsed JSON, or with `as` 'text' / 'blob' the
// body as it is. A non-2xx answer throws ApiError with the server's one line.
export async function api(path, { method = 'GET', body, as = 'json', signal } = {}) {
  const headers = { 'X-Quenzary-Token': token() };
  let payload = body;
  if (body !== undefined && !(body instanceof ArrayBuffer) && !(body instanceof Blob) && typeof body !== 'string') {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const response = await fetch(path, { method, headers, body: payload, signal });
  if (!response.ok) {
    let message = `${response.status} ${response.statusText}`;
    try {
      const j = await response.json();
      if (j && j.error) message = j.error;
    } catch { /* not JSON: the status line says it */ }
    throw new ApiError(response.status, message);
  }
  if (as === 'text') return response.text();
  if (as === 'blob') return response.blob();
  return response.json();
}

// A name as the page puts it into a request path: the server refuses anything
// else, and the page never builds a path out of what the user typed.
export function seg(name) {
  return encodeURIComponent(String(name));
}

// Saves `blob` under `name` through the browser's download.
export function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
