// Picture helpers shared by the pages that receive PNG bytes.

// Width and height of a PNG as the browser decodes it; 0 x 0 when it cannot.
export function decodePngSize(bytes) {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      resolve({ width: image.naturalWidth, height: image.naturalHeight });
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      resolve({ width: 0, height: 0 });
    };
    image.src = url;
  });
}
