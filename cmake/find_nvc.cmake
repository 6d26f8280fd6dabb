# Where nvc is: NUMEKO_NVC names it, else it is found on PATH, else where scripts/setup builds it
# (the machine's cache, NUMEKO_CACHE or ~/.cache/numeko).
include_guard(GLOBAL)
find_program(NUMEKO_NVC nvc PATHS ENV NUMEKO_CACHE "$ENV{HOME}/.cache/numeko"
             PATH_SUFFIXES nvc-1.22.1/bin)
