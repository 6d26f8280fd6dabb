-- A gain stage with a programmable delay: y takes x * gain, delay after any of the three changes,
-- and stamp tells when it did. Its ports are real and time, which only NVC shows to a link.
entity gain_delay is
  port (x     : in  real;
        gain  : in  real;
        delay : in  time;
        y     : out real;
        stamp : out time);
end entity;

architecture model of gain_delay is
begin
  process (x, gain, delay)
  begin
    y <= transport x * gain after delay;
    stamp <= transport now + delay after delay;
  end process;
end architecture;
