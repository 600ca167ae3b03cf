// The page's side of the shell's command bridge.
//
// A call travels to the native shell as one JSON text, {"cmd": name, "args": {...}}, through the
// web view's script-message handler "morvelan". The shell answers with the result's JSON text,
// or rejects with the command's failure text, which reaches the caller unchanged as a plain string.
//
// Events travel the other way: once the page listens to an event (the shell command
// "event|listen"), the shell calls window.__morvelanShell.emit(event, payload) for each one.

export interface BridgeHandler {
  postMessage(message: string): Promise<unknown>;
}

export type EventHandler = (payload: unknown) => void;

interface ShellEventSink {
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, BridgeHandler | undefined> };
    __morvelanShell?: ShellEventSink;
  }
}

export function bridgeHandler(): BridgeHandler | undefined {
  return window.webkit?.messageHandlers?.morvelan;
}

export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = bridgeHandler();
  if (!handler) throw 'The desktop shell is not available.';
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ cmd: command, args }));
  } catch (failure) {
    throw failure instanceof Error ? failure.message : String(failure);
  }
  return JSON.parse(String(reply)) as T;
}

const handlers = new Map<string, Set<EventHandler>>();

function eventSink(): ShellEventSink {
  window.__morvelanShell ??= {
    emit(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
  };
  return window.__morvelanShell;
}

// Subscribes to one of the shell's events; gives the function that ends the subscription.
export async function listen(event: string, handler: EventHandler): Promise<() => Promise<void>> {
  eventSink();
  await invoke<null>('event|listen', { event });
  const forEvent = handlers.get(event) ?? new Set<EventHandler>();
  forEvent.add(handler);
  handlers.set(event, forEvent);
  return async () => {
    forEvent.delete(handler);
    if (forEvent.size === 0) {
      handlers.delete(event);
      await invoke<null>('event|unlisten', { event });
    }
  };
}
