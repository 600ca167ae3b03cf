#pragma once
// The product manifest (product/product.json), compiled into the program whole, as text.

#include <string_view>

namespace morvelan_gui {

// The manifest's UTF-8 text exactly as it stands in the source tree.
std::string_view product_manifest();

}  // namespace morvelan_gui
