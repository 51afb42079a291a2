#pragma once
// The GenICam XML node and attribute names that the GenTL transport's XML reader compares
// against. Constant data: valid before load and during unload.

namespace calvex::genicam {

constexpr const char kRegisterDescription[] = "RegisterDescription";
constexpr const char kXmlAttr[] = "<xmlattr>";
constexpr const char kName[] = "Name";
constexpr const char kCategory[] = "Category";
constexpr const char kValue[] = "Value";
constexpr const char kPValue[] = "pValue";
constexpr const char kAddress[] = "Address";
constexpr const char kPAddress[] = "pAddress";
constexpr const char kLength[] = "Length";
constexpr const char kEndianess[] = "Endianess";
constexpr const char kSign[] = "Sign";
constexpr const char kCommandValue[] = "CommandValue";
constexpr const char kOnValue[] = "OnValue";
constexpr const char kOffValue[] = "OffValue";
constexpr const char kMax[] = "Max";
constexpr const char kPMax[] = "pMax";
constexpr const char kMin[] = "Min";
constexpr const char kPMin[] = "pMin";
constexpr const char kInc[] = "Inc";
constexpr const char kEmpty[] = "";

} // namespace calvex::genicam
