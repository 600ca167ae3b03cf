# Writes the product manifest into a C++ source as one string constant.
file(READ ${INPUT} text HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${text}")
file(WRITE ${OUTPUT}
  "// Generated from product/product.json at build time.\n"
  "#include <string_view>\n"
  "namespace morvelan_gui {\n"
  "namespace { constexpr char kManifest[] = {${bytes}}; }\n"
  "std::string_view product_manifest() { return {kManifest, sizeof kManifest}; }\n"
  "}\n")
