-- Row versions of the pictures, from the book's one sequence.
CREATE TRIGGER ImageData_RowVersion BEFORE INSERT OR UPDATE ON img.ImageData
FOR EACH ROW EXECUTE FUNCTION SetRowVersion('dataversion');
