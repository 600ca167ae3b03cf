// What every action works on: the manifest, the one state record and the page's drop zone.
import type { DropZoneConfig } from '../bridge/drops';
import type { ProductManifest } from '../manifest';
import type { AppState } from './state';

export interface App {
  readonly manifest: ProductManifest;
  readonly state: AppState;
  readonly dropZone: DropZoneConfig;
  readonly root: HTMLElement;
  // Draws the page again from the state and binds its handlers.
  render(): void;
}
