// Included ahead of every file of the image. -fvisibility=hidden covers definitions only, and a variable that is
// merely declared would be reached through the GOT, which nothing fills in.
#pragma GCC visibility push(hidden)
