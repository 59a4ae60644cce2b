#pragma once

// The layout of an iOS 15 note store: the same columns in the same order.

/// The tables and indexes, in the order of a real file, without the phone's triggers, functions and tokenizer.
extern const char *const noteStoreSchema;
