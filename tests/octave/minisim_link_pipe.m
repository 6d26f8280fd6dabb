## The minisim link over the shared pipe.
run_minisim_link ('pipe');
