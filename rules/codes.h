#pragma once

// The highest code of a level: the identifiers hold four digits for a classifier entry and five
// for a document, and a code outside 1..maximum would not show in its list or would collide with
// another entry.
inline constexpr int kMaxClassifierCode = 9999;
inline constexpr int kMaxDocumentCode = 99999;
