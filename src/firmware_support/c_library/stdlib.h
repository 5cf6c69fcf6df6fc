// What zstd and libfdt find as <stdlib.h> in the image. There is no heap: the decoder works in memory that we give it.
#pragma once

#include <stddef.h>

#define malloc(size) ((void)(size), NULL)
#define calloc(count, size) ((void)(count), (void)(size), NULL)
#define free(block) ((void)(block))
