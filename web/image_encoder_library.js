// The C++ side of the command line's image encoders (image_encoder_js.cpp) calls these; they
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
  viewer_js_encode_png__deps: ['$viewerToHeap'],
  viewer_js_encode_png: function (pixels, palette, size) {
    var bytes = Module.viewerEncoders.png(HEAPU8.slice(pixels, pixels + 64000),
                                          HEAPU8.slice(palette, palette + 768), 320, 200);
    return viewerToHeap(bytes, size);
  },
  viewer_js_gif_open: function () {
    return Module.viewerEncoders.gifOpen();
  },
  viewer_js_gif_begin__deps: ['$viewerToHeap'],
  viewer_js_gif_begin: function (handle, palette, size) {
    var bytes = Module.viewerEncoders.gifBegin(handle, HEAPU8.slice(palette, palette + 768),
                                               320, 200);
    return viewerToHeap(bytes, size);
  },
  viewer_js_gif_frame__deps: ['$viewerToHeap'],
  viewer_js_gif_frame: function (handle, pixels, palette, delay, size) {
    var bytes = Module.viewerEncoders.gifFrame(
        handle, HEAPU8.slice(pixels, pixels + 64000),
        palette ? HEAPU8.slice(palette, palette + 768) : null, 320, 200, delay);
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
