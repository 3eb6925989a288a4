// Starts x at 1 through the initialiser list; `::g()` skips class scope.
class A {
public:
  A() : x(1) {}
  int x;
};
int A::f() { return ::g(); }
