set ::from_script "hello at [now]"
