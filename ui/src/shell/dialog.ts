// The shell's native dialogs: choosing a file or a folder, and a yes/no question.
import { invoke } from './core';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

// The chosen path, or null when the user cancels.
export function open(options: OpenDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('dialog|open', { options });
}

// True when the user answers yes.
export function ask(message: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>('dialog|ask', { message, options });
}
