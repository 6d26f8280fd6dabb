// Top of the cycle benchmark of fir8: +cycles=N clock cycles, then $finish. At every falling
// edge x and rst are driven and y is read: by a link to a server (x and rst are left to it), or,
// compiled with -DPLAIN_TB, by this module itself (Icarus alone doing the same design work).
`timescale 1ns / 1ps
module top;
  reg clk = 0;
  always #5 clk = ~clk;

  integer cycle = 0;
  wire signed [11:0] y;
`ifdef PLAIN_TB
  reg rst = 1;
  reg signed [11:0] x = 0;
  reg signed [11:0] seen;  // y, read as a link reads it
  always @(negedge clk) begin
    seen = y;
    rst <= cycle < 2;
    x <= x + 12'sd37;  // the sawtooth of the linked test benches
  end
`else
  wire rst;
  wire signed [11:0] x;
`endif
  fir8 u_fir (.clk(clk), .rst(rst), .x(x), .y(y));

  reg [63:0] cycles;
  initial if (!$value$plusargs("cycles=%d", cycles)) cycles = 1000;
  always @(negedge clk) begin
    cycle = cycle + 1;
    if (cycle >= cycles) begin
      // Unknown when nothing drove the filter: the link did not work.
      if (^y === 1'bx) $display("fir8_cycles: %0d cycles, y unknown", cycle);
      else $display("fir8_cycles: %0d cycles, y known", cycle);
      $finish;
    end
  end
endmodule
