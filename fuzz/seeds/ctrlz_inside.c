xy;
