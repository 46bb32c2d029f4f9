// The one piece of Node that the encoder's tests use to read its output back.
declare module 'node:zlib' {
  export function inflateSync(data: Uint8Array): Uint8Array;
}
