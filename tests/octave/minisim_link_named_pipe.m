## The minisim link over a shared pipe whose name NUMEKO_PIPE chooses, for both sides.
run_minisim_link ('named');
