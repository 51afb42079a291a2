#pragma once
// Finishing stages on the whole frame after the colour stages: unsharp-mask sharpening,
// dynamic defect removal on 8-bit pixels and the post transform (mirror, pseudo colour,
// negative, one rotation), with the pseudo-colour table builders and the rotation queries.

#include <cstdint>

struct PLPipeline;
class PlBase;

// Sharpening of a frame of the pipeline's output layout; nothing while the strength gives an
// amount of 0.
void PL_Sharpen16(PLPipeline *pl, uint16_t *pixels, int32_t w, int32_t h);
void PL_Sharpen8(PLPipeline *pl, uint8_t *pixels, int32_t w, int32_t h);

// Dynamic defects on 8-bit pixels (rows padded to 4 bytes): the first three channels, T1 and
// T2 in percent.
void PL_DynamicDefect8(uint8_t *pixels, int32_t w, int32_t h, uint8_t bytesPerPixel, uint16_t t1,
                       uint16_t t2);

// Post transform. The 16-bit form: in RGB output modes 1, 4 and 5 `output` holds 16-bit pixels
// and is the only buffer transformed; otherwise `output` holds 8-bit pixels and `second`
// (optional) the 16-bit companion. After a quarter turn the buffers hold h x w frames.
void PL_PostTransform16(PLPipeline *pl, void *output, uint16_t *second, int32_t w, int32_t h,
                        uint8_t gray);
void PL_PostTransform8(PLPipeline *pl, uint8_t *pixels, uint8_t *second, int32_t w, int32_t h,
                       uint8_t gray);

// Pseudo-colour tables from the settings; PseudoActive tells whether they hold a palette.
// The 16-bit pipeline's builder fills the 8-bit and the 16-bit tables.
void BuildPseudoColorTables(PLPipeline *pl);
void BuildPseudoColorTablesBmp(PLPipeline *pl);

// Rotation angle of a pipeline's flags: 90, 180, 270 (0x08, 0x10, 0x20 in that order) or 0.
int32_t GetRotateAngleRaw(const PLPipeline *pl);
int32_t GetRotateAngleBmp(const PLPipeline *pl);
// True when the active pipeline turns the image by 90 or 270 degrees; false without one.
bool PlbIsRotated90(const PlBase *plb);
