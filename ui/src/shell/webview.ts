// The web view's native drag-and-drop notifications: files dragged onto the window, with paths.
import { listen } from './core';

export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave';
  // The dragged files' paths, on "enter" and "drop".
  paths?: string[];
}

export interface Webview {
  onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<() => Promise<void>>;
}

export function getCurrentWebview(): Webview {
  return {
    onDragDropEvent: (handler) => listen('drag-drop', (payload) => handler(payload as DragDropEvent)),
  };
}
