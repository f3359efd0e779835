// Whole-DEVMODE operations over the accessor: a model's default DEVMODE, the
// merge of a caller's DEVMODE into the current one, and the field-by-field
// comparison behind IsSameProperty. Each goes through the accessor's setters,
// so every derived field is recomputed by the rules.
#pragma once

#include <cstdint>

#include "property_accessor.h"

namespace quillent {

// The model's defaults into the accessor's DEVMODE (its device data must be
// set); 1.
int SetDefaults(PropertyAccessor& acc, const char* model);

// Merges the caller's 498-byte DEVMODE into the accessor's; the caller's is
// only read.
void MergeDevMode(PropertyAccessor& acc, const uint8_t* other);
void MergeUserSize(PropertyAccessor& acc, const PropertyAccessor& other);
// 1 when dmSize, dmDriverExtra, drvModelName (case-sensitive) and
// drvVersion are equal.
int SameDevice(const PropertyAccessor& acc, const PropertyAccessor& other);

// 1 when every compared field is equal, 0 at the first difference.
int ComparePublic(const PropertyAccessor& acc, const PropertyAccessor& other);
int ComparePrivate(const PropertyAccessor& acc, const PropertyAccessor& other);

}  // namespace quillent
