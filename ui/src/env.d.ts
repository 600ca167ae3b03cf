declare module 'virtual:product-manifest' {
  const manifest: import('./manifest').ProductManifest;
  export default manifest;
}
