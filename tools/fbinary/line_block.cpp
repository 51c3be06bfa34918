#include "line_block.h"

char *line_block_room(line_block *b) {
    if (sizeof b->text - b->used < LINE_BLOCK_LINE && !line_block_flush(b)) return nullptr;
    return b->text + b->used;
}

bool line_block_flush(line_block *b) {
    if (b->used > 0) std::fwrite(b->text, 1, b->used, b->out);
    b->used = 0;
    return !std::ferror(b->out);
}
