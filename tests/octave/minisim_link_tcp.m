## The minisim link over TCP.
run_minisim_link ('tcp');
