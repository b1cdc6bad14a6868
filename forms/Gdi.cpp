#include "forms/Gdi.h"

namespace forms {

FontHandle CreateFontFrom(const FontSpec& spec) {
    // A negative height asks for the character height rather than the cell height.
    return FontHandle(CreateFontA(-spec.height, 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL, FALSE,
                                  FALSE, FALSE, spec.charset, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                  spec.name.c_str()));
}

}  // namespace forms
