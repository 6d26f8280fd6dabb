-- Test bench of gain_delay in NVC: the instance alone. The linked Octave n-function drives x, gain
-- and delay and reads y and stamp; the run ends when it asks for no more calls.
entity top is
end entity;

architecture bench of top is
  signal x, gain, y : real := 0.0;
  signal delay, stamp : time := 0 fs;
begin
  u_dut : entity work.gain_delay
    port map (x => x, gain => gain, delay => delay, y => y, stamp => stamp);
end architecture;
