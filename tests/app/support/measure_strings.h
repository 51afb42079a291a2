/*
 * Hands one fixed list of string ids to the shared string table fixture and returns the table that
 * comes back, so that the tests of the measurement widgets all work from the same set of ids.
 */
#pragma once
// The identity string table with every id the measurement table, its cells, dialogs and the
// tool bar look up, so that column headers map to their cell kinds.

#include "tests/app/support/string_table_fixture.h"

namespace calvex::test
{

// Inline because the header may be included by several sources of one test binary, which would
// otherwise each define it. The table is returned by reference and stays owned elsewhere: callers
// must not delete it. Nothing is cached here, so each call passes the full list to the fixture
// again.
inline MapLoader &measureStrings()
{
    // In an identity table the text of an id is the id itself: looking up "ids_width" gives
    // "ids_width", so a test can compare a header or button text with the id and needs no
    // translation. Ids are exact keys, so one that the widgets newly look up must be added here
    // with the same spelling. The dotted entries, such as "IDD_PROP.set", are single keys too, dot
    // included.
    return identityStrings({"ids_layer0",
                            "ids_none",
                            "ids_allsupport",
                            "ids_lock",
                            "ids_type",
                            "ids_name",
                            "ids_label",
                            "ids_text",
                            "ids_sheet2",
                            "ids_sheet7",
                            "ids_sheet8",
                            "ids_sheet3",
                            "ids_perimeter",
                            "ids_sheet4",
                            "ids_sheet5",
                            "ids_angle",
                            "ids_sheet9",
                            "ids_width",
                            "ids_linewidth",
                            "ids_linecolor",
                            "ids_linestyle",
                            "ids_position",
                            "ids_labelaxis",
                            "ids_ok",
                            "ids_cancel",
                            "ids_basic",
                            "ids_appearance",
                            "ids_property",
                            "ids_pixel",
                            "ids_nm",
                            "ids_um",
                            "ids_abbrum",
                            "ids_mm",
                            "ids_cm",
                            "ids_m",
                            "ids_in",
                            "ids_unit",
                            "ids_beilv",
                            "ids_scalebar",
                            "ids_calibrate",
                            "ids_exportcsv",
                            "ids_toolbarselect",
                            "ids_point",
                            "ids_arrow",
                            "ids_line",
                            "ids_parallel",
                            "ids_vertical",
                            "ids_arc",
                            "ids_curve",
                            "ids_rect",
                            "ids_ellipse",
                            "ids_circle",
                            "ids_twocircles",
                            "ids_annulus",
                            "ids_polygon",
                            "ids_default",
                            "IDD_PROP.set",
                            "IDD_LAYER_DELETE.tl",
                            "ids_deleteitem",
                            "ids_deleteallitem",
                            "ids_res",
                            "ids_customize",
                            "ids_apply",
                            "ids_videocalibratemax1",
                            "ids_videozoomfloat"});
}

} // namespace calvex::test
