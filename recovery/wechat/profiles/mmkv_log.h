#pragma once

/// The settings reader's log: a line "[level] <file:line::function> message" on standard output, for levels from 1
/// (info) up. The level letters are D 0, I 1, W 2, E 3, N otherwise; the file is named without its folders.
void mmkvLog(int level, const char *file, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
