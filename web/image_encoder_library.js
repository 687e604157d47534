// The C++ side of the command line's image encoders (image_encoder_js.h) calls these; they
// pass pixels and colours to the encoders the host put in Module.viewerEncoders and return
// the encoded bytes in a block of the heap, its length in *size.
mergeInto(LibraryManager.library, {
  $viewerToHeap__deps: ['malloc'],
  $viewerToHeap: function (bytes, size) {
    var block = _malloc(Math.max(1, bytes.length));
    HEAPU8.set(bytes, block);
    HEAP32[size >> 2] = bytes.length;
    return block;
  },
  $viewerPalette: function (palette, entries) {
    return palette ? HEAPU8.slice(palette, palette + 3 * (entries || 256)) : null;
  },
  viewer_js_encode_png__deps: ['$viewerToHeap', '$viewerPalette'],
  viewer_js_encode_png: function (pixels, width, height, entries, palette, up, search, size) {
    var length = width * height * (entries ? 1 : 3);
    var bytes = Module.viewerEncoders.png(HEAPU8.slice(pixels, pixels + length),
                                          entries ? viewerPalette(palette, entries) : null,
                                          width, height, HEAPU8.slice(up, up + height),
                                          search !== 0);
    return viewerToHeap(bytes, size);
  },
  viewer_js_gif_open: function () {
    return Module.viewerEncoders.gifOpen();
  },
  viewer_js_gif_begin__deps: ['$viewerToHeap', '$viewerPalette'],
  viewer_js_gif_begin: function (handle, width, height, palette, size) {
    var bytes = Module.viewerEncoders.gifBegin(handle, viewerPalette(palette), width, height);
    return viewerToHeap(bytes, size);
  },
  viewer_js_gif_frame__deps: ['$viewerToHeap', '$viewerPalette'],
  viewer_js_gif_frame: function (handle, pixels, left, top, width, height, transparent, bits,
                                 palette, delay, size) {
    var bytes = Module.viewerEncoders.gifFrame(
        handle, HEAPU8.slice(pixels, pixels + width * height), viewerPalette(palette),
        { left: left, top: top, width: width, height: height, transparent: transparent,
          bits: bits },
        delay);
    return viewerToHeap(bytes, size);
  },
  viewer_js_gif_end__deps: ['$viewerToHeap'],
  viewer_js_gif_end: function (handle, size) {
    return viewerToHeap(Module.viewerEncoders.gifEnd(handle), size);
  },
  viewer_js_gif_close: function (handle) {
    Module.viewerEncoders.gifClose(handle);
  },
});
