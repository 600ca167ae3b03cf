// A stand-in for the desktop shell's script-message handler, installed as the page's window.
import { vi } from 'vitest';

export interface SentCall {
  cmd: string;
  args: Record<string, unknown>;
}

// Answers one command: a value (sent back as JSON), or a thrown failure text.
export type Responder = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  sent: SentCall[];
  raw: string[];
  // Calls the page's event sink as the shell does for an event it listens to.
  emit(event: string, payload: unknown): void;
  windowListeners: Map<string, (event: unknown) => void>;
}

export function installFakeShell(responders: Record<string, Responder> = {}): FakeShell {
  const sent: SentCall[] = [];
  const raw: string[] = [];
  const windowListeners = new Map<string, (event: unknown) => void>();
  const fakeWindow: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        morvelan: {
          postMessage: async (message: string) => {
            raw.push(message);
            const call = JSON.parse(message) as SentCall;
            sent.push(call);
            const respond = responders[call.cmd] ?? (() => null);
            return JSON.stringify(respond(call.args) ?? null);
          },
        },
      },
    },
    addEventListener: (type: string, listener: (event: unknown) => void) => windowListeners.set(type, listener),
  };
  vi.stubGlobal('window', fakeWindow);
  return {
    sent,
    raw,
    windowListeners,
    emit(event, payload) {
      (fakeWindow.__morvelanShell as { emit(e: string, p: unknown): void }).emit(event, payload);
    },
  };
}
