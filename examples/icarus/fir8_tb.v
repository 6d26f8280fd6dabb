// Test bench of fir8: only a clock and the filter. The linked Octave n-function drives rst and x
// and reads y; it ends the run with a finish command. +vcd=FILE writes the waveforms.
`timescale 1ns / 1ps
module top;
  reg clk = 0;
  always #5 clk = ~clk;  // 100 MHz; the link calls on falling edges, half a cycle from sampling

  wire rst;
  wire signed [11:0] x;
  wire signed [11:0] y;
  fir8 u_fir (.clk(clk), .rst(rst), .x(x), .y(y));

  reg [1023:0] vcd;
  initial begin
    if ($value$plusargs("vcd=%s", vcd)) begin
      $dumpfile(vcd);
      $dumpvars(0, top);
    end
  end

  // A run that the n-function never ends stops after +limit=NS (default 1 ms).
  reg [63:0] limit;
  initial begin
    if (!$value$plusargs("limit=%d", limit)) limit = 1000000;
    #(limit) $display("fir8_tb: no finish from the n-function by %0d ns; stopping", limit);
    $finish;
  end
endmodule
