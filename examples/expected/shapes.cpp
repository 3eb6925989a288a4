// shapes.cpp - a small registry of shapes that finds the largest one.
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace geo {

    /* The base of every shape: a name and an area. */
    class Shape {
public:
        explicit Shape(std::string name) : 
        name_(std::move(name)) {
        }
        // Registry<Shape> destroys a Circle through a Shape pointer, which is undefined behaviour
        // unless this destructor is virtual.
        virtual ~Shape() = default;

        virtual double area() const = 0;
        const std::string& name() const { 
            return name_; 
        }

protected:
        std::string name_;
    };

class Circle : 
    public Shape {
public:
        Circle(double r)
: 
            Shape("circle"), r_(r)
            {
            }
        double area() const override { 
            return M_PI * r_ * r_; 
        }

private:
        double r_;
    };

    template <typename T>
        class Registry {
public:
        void add(std::unique_ptr<T> item)
        {
            // Null items are dropped here, so largest() can dereference each element unchecked and
            // size() counts real objects.
            if (!item)
                return;
            items_.push_back(std::move(item));
        }

        // The shape with the largest area, or null when there is none.
        const T* largest() const
        {
            // Stays null for an empty registry. Otherwise the result points at an object the
            // registry still owns: later add() calls leave it in place, but it dies with the
            // registry.
            const T* best = nullptr;
            for (std::size_t i = 0; i < items_.size(); ++i) {
                const T* s = items_[i].get();
                // The null test takes the first item; the strict > then keeps the earlier of two
                // equal areas. With radii 1.5 and 0.5, about 7.07 stays ahead of 0.79.
                best = (best == nullptr || s->area() > best->area())
                    ? s : best;
            }
            return best;
        }

        std::size_t size() const { 
            return items_.size(); 
        }

private:
        std::vector<std::unique_ptr<T>> items_;
    };

}  // namespace geo

int main()
{
    geo::Registry<geo::Shape> shapes;
    shapes.add(std::make_unique<geo::Circle>(1.5));
    shapes.add(std::make_unique<geo::Circle>(0.5));

    const geo::Shape* big = shapes.largest();
    std::cout << "shapes: " << shapes.size() << '\n';
    if (big != nullptr)
        std::cout << big->name() << " has area " << big->area() << std::endl;
    else
        std::cerr << "no shapes\n";
    // Exit status 0 means a largest shape was found, 1 an empty registry.
    return big ? 0 : 1;
}
