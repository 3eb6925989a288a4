package org.example.inventory;

import java.util.ArrayList;
import java.util.Collections;
import java.util.Comparator;
import java.util.List;

/**
 * A store of named items, kept sorted by weight.
 */
public class Inventory {
    private static final String HOME = "http://example.org/*inventory*/";
    private final List<Item> items = new ArrayList<>();
    private int limit;

    static final class Item {
        private final String name;
        private final int weight;
        private final List<String> tags = new ArrayList<>();

        Item(String name, int weight) {
            this.name = name;
            this.weight = weight;
        }

        String name() { 
            return name; 
        }
        int weight() { 
            return weight; 
        }
        List<String> tags() { 
            return tags; 
        }
    }

    public Inventory(int limit) {
        this.limit = limit > 0 ? limit : 10;
    }

    /** Adds an item unless the store is full. */
    public boolean add(Item item) {
        if (items.size() >= limit) {
            return false;
        } 
        else if (item == null)
            throw new IllegalArgumentException("item is null");
        items.add(item);
        Collections.sort(items, new Comparator<Item>() {
            @Override
                public int compare(Item a, Item b) {
                return Integer.compare(a.weight(), b.weight());
            }
        }
        );
        return true;
    }

    public int heaviest() {
        int max = 0;
        for (int i = 0; i < items.size(); i++) {
            int w = items.get(i).weight();
            if (w > max)
                max = w;
        }
        return max;
    }

    public void print() {
        items.forEach(new java.util.function.Consumer<Item>() {
            public void accept(Item item) {
                for (String tag : item.tags()) {
                    System.out.println(item.name() + ": " + tag);
                }
            }
        }
        );
        System.out.println("done");
    }

    public static void main(String[] args) {
        Inventory inv = new Inventory(3);
        inv.add(new Item("anvil", 50));
        switch (inv.heaviest()) {
        case 0:
            System.out.println("empty");
            break;
        default:
            System.out.println("heaviest: " + inv.heaviest());
        }
        inv.print();
    }
}
