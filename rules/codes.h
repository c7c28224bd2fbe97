#pragma once

// The highest code of a level: the identifiers hold four digits for a classifier entry and five
// for a document, and a code outside 0..maximum would not show in its list or would collide with
// another entry. Code 0 is an entry like any other: the lowest of its parent's key range, so the
// first of its list.
inline constexpr int kMaxClassifierCode = 9999;
inline constexpr int kMaxDocumentCode = 99999;
