// The whole-frame driver of the mode-2 demosaic's vector forms (demosaic_dir_avx2_frame.cpp,
// demosaic_dir_avx512.cpp): the ring of split source rows and of pass 1's green, the border
// routine a row ahead of the interior, pass 1 one row ahead of passes 2 and 3. Include it
// inside the form's own anonymous namespace, after its kernels and under its target: it calls
// them by name (V, Planes, splat, split, greenAtColour, colourRow), so each form compiles its
// own copy. No include guard for that reason; the form includes <vector>,
// camlib/algo/demosaic_layout.h and camlib/pipeline/demosaic_border.h before it.

template <typename T>
bool frame(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst,
           uint8_t bits, uint8_t rowOrder)
{
    const uint8_t *code = table + 4 * (p & 3);
    const DemosaicBorderBands border(p, table, w, h, bits, 3, rowOrder);
    const V max = splat(int16_t(calvex::demosaicMax<T>(bits)));
    const size_t stride = calvex::demosaicStride(dst, w, 3);
    // A plane: 31 entries before index 0, the row's half and room for the last vector's reads
    // and writes. Planes start on 64-byte boundaries, so the vectors of sites from index 1 on
    // (the loads at a step's own sites, the stores of pass 1) do not straddle cache lines.
    constexpr size_t kLead = 31;
    const size_t plane = (size_t(w + 1) / 2 + 31) / 32 * 32 + 96;
    std::vector<int16_t> ringStore(16 * plane + 32, 0); // six source rows, three rows of green
    int16_t *const ring =
        ringStore.data() + ((64 - (reinterpret_cast<uintptr_t>(ringStore.data()) & 63)) & 63) / 2;
    auto source = [&](int32_t r) {
        const int16_t *b = ring + size_t(r % 6) * 2 * plane + kLead;
        return Planes{{b, b + plane}};
    };
    auto greenSlot = [&](int32_t r) { return ring + (12 + size_t(r % 3)) * plane + kLead; };
    // Parity of the red/blue sites of row r: the green sites' green is the source sample.
    auto colourParity = [&](int32_t r) { return code[r & 1] == 1 ? 1 : 0; };
    auto green = [&](int32_t r) {
        Planes g = source(r);
        g.p[colourParity(r)] = greenSlot(r);
        return g;
    };
    auto splitRow = [&](int32_t r) {
        int16_t *b = ring + size_t(r % 6) * 2 * plane + kLead;
        const T *row = src + size_t(w) * size_t(r);
        return split(row, r + 1 < h ? row + w : nullptr, w, b, b + plane);
    };
    auto outRow = [&](int32_t r) { return calvex::demosaicRow(dst, stride, h, r, rowOrder); };
    // Green of row r's red/blue sites at the given columns, from the border routine's output.
    auto greenFromOutput = [&](int32_t r, int32_t x) {
        greenSlot(r)[x / 2] = static_cast<int16_t>(outRow(r)[size_t(x) * 3 + 1]);
    };
    auto pass1Row = [&](int32_t r) {
        const Planes s[5] = {source(r - 2), source(r - 1), source(r), source(r + 1), source(r + 2)};
        const int par = colourParity(r);
        const int32_t count = (w - 3 - par) / 2;
        if (par)
            greenAtColour<1>(s, count, max, greenSlot(r));
        else
            greenAtColour<0>(s, count, max, greenSlot(r));
        // Columns 1 and W - 2 are the border routine's.
        if (par == 1)
            greenFromOutput(r, 1);
        if (((w - 2) & 1) == par)
            greenFromOutput(r, w - 2);
    };
    auto borderGreen = [&](int32_t r) {
        for (int32_t x = colourParity(r); x < w; x += 2)
            greenFromOutput(r, x);
    };
    // 8-bit samples of 8 bits are clamped by the output's saturating pack.
    const bool clamp = calvex::demosaicMax<T>(bits) != 255;
    auto rowWith = [&](auto clamped, int par, int k, const Planes *s, const Planes *g, T *out,
                       const T *ahead) {
        constexpr bool C = decltype(clamped)::value;
        if (par)
            k ? colourRow<0, 2, C>(s, g, w, max, out, ahead)
              : colourRow<0, 0, C>(s, g, w, max, out, ahead);
        else
            k ? colourRow<1, 2, C>(s, g, w, max, out, ahead)
              : colourRow<1, 0, C>(s, g, w, max, out, ahead);
    };
    auto pass23Row = [&](int32_t y) {
        const Planes s[5] = {source(y - 2), source(y - 1), source(y), source(y + 1), source(y + 2)};
        const Planes g[3] = {green(y - 1), green(y), green(y + 1)};
        const int par = colourParity(y);
        const int k = code[(y & 1) + 2 * par];
        T *out = outRow(y);
        // Two rows ahead: one row gives the lines too little time on a loaded memory bus.
        const T *ahead = y + 2 <= h - 3 ? outRow(y + 2) : nullptr;
        if constexpr (sizeof(T) == 1)
            if (!clamp)
                return rowWith(std::false_type{}, par, k, s, g, out, ahead);
        rowWith(std::true_type{}, par, k, s, g, out, ahead);
    };

    bool fits = true;
    for (int32_t r = 0; r <= 4; ++r)
        fits = splitRow(r) && fits;
    if (!fits)
        return false;
    border.rows(src, dst, 0, 3);
    borderGreen(1);
    pass1Row(2);
    for (int32_t y = 2; y <= h - 3; ++y) {
        if (y + 1 <= h - 3) {
            if (!splitRow(y + 3))
                return false;
            border.rows(src, dst, y + 1, y + 2);
            pass1Row(y + 1);
        } else {
            border.rows(src, dst, y + 1, h);
            borderGreen(y + 1);
        }
        pass23Row(y);
    }
    return true;
}
